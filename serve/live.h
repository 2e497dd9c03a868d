// The live page of --watch, below the reserved path /__wpack/: a page that
// shows the site in a frame and reloads the frame when a pack changed the
// site (told by server-sent events), with a bar that shows the last pack's
// problems. The site's own pages are never touched.
#pragma once

#include <string>

#include "serve/server.h"
#include "serve/watch.h"

/// The live page's address below the server's root.
extern const char kLivePath[];    // "/__wpack/live"
extern const char kEventsPath[];  // "/__wpack/events"

/// A pack's state as the data of one server-sent event (JSON).
std::string pack_event(const PackState& state);

/// Answers a request below /__wpack/: the live page, the stream of pack
/// events (which lasts until the peer goes or the server stops), else 404.
/// `heartbeat_ms`: how long the stream may stay silent.
HandledAnswer answer_live(const HandedRequest& handed, FolderWatch& watch,
                          int heartbeat_ms = 15000);
