// Only carries the shared precompiled headers (cmake/Vessora.cmake).
