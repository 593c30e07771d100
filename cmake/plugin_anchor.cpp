// The plug-in's code is the whole core library; this file only gives the
// shared-library target a source of its own.
