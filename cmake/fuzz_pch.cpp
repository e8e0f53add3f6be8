// Only there to build the shared precompiled header.
