// The Worker the page runs the core in when it is served over http(s):
// the core and the engine are the site's own files, loaded by name.
importScripts('d88extract-core.js', 'engine.js');
d88Engine(self, createD88Core);
