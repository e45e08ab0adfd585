// The in-memory store behind the proxy functions; filled in with the stand-in.
