// Builds the windowing layers' shared precompiled header; nothing of its own.
