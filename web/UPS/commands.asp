<html>
<head>
<title>Quellor - UPS commands</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>UPS commands</h1>
<% aspPrintIfAdmin("", "<p class=\"note\">Only administrators can send commands to the UPS.</p>"); %>
<ul>
<% aspPrintCommands("<li><a href=\"/UPS/commands.asp?Command=$0\">$0</a></li>\n"); %>
</ul>
<p class="note">"Shutdown After Delay" switches the UPS's output off when its count-down ends: the server (OS) is not shut down by it and loses its power while running. Shut the server down first, or let an alarm or a schedule do both.</p>
<h2><% write(Command); %></h2>
<form method="post" action="/goform/formPerformCommand">
<input type="hidden" name="Command" value="<% write(Command); %>">
<table class="values">
<% aspUPSPrintCommandParameters(Command, "<tr><th>$0</th><td><input name=\"$0\" size=\"8\" value=\"$1\"></td></tr>\n"); %>
</table>
<% aspPrintIfConnectedAdmin("<input type=\"submit\" value=\"Send to the UPS\">"); %>
</form>
</div>
</body>
</html>
