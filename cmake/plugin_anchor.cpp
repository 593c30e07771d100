// The plug-in is the export layer with the layers below it; this file only
// gives the shared-library target a source of its own.
