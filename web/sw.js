// The service worker of a hosted copy: keeps every file of the site in a
// cache when first visited, so that the page opens and works offline
// afterwards. Online, each file is asked of the server first, so a new
// version is taken as soon as it is there; offline, the cached copy
// answers. It asks for nothing but the site's own files.
'use strict';
const CACHE = 'd88extract-site';
const FILES = ['index.html', 'style.css', 'catalog.js', 'texts.js', 'engine.js', 'page.js', 'worker.js',
  'd88extract-core.js', 'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'sample.d88'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(CACHE).then((cache) => cache.put(request, copy));
    }
    return response;
  }, () => caches.match(request, { ignoreSearch: true }).then((cached) => cached || Response.error())));
});
