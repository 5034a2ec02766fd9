"""Imported by the bench helpers in bench/*/ (not a bench itself)."""
import time


def read_until_closed(sock, deadline):
    """All the server sent until it closed, or None when it had not closed by
    DEADLINE (a time.time() stamp): a page counts only once it is whole.
    OSError is left to the caller, which knows what a failed page means."""
    reply = b""
    while True:
        left = deadline - time.time()
        if left <= 0:
            return None
        sock.settimeout(left)
        chunk = sock.recv(65536)
        if not chunk:
            return reply
        reply += chunk
