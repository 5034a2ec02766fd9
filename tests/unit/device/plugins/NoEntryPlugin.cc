// A shared library that exports no CreateDevice.
extern "C" int CreateSomethingElse() { return 1; }
