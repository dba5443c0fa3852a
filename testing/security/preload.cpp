// Code a hostile caller asks the loader to put into the application.
extern "C" int vessora_security_injected() { return 1; }
