// The PDF engine finds its standard fonts through fontconfig, whose cache lives for the whole process
// and is never freed; the leak checker is told so, and nothing else is hidden from it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
