#include "controls/server_focus.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Types and macros only: the functions are looked up at run time, from the X libraries the toolkit
// has loaded, so that the library links nothing more and runs without X too.
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace pld {

namespace {

// The calls of the X protocol library used here.
struct Xcb {
  Xcb() {
    void* xlibXcb = dlopen("libX11-xcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!xlibXcb) xlibXcb = dlopen("libX11-xcb.so.1", RTLD_NOW);
    if (!xlibXcb) return;
    Find(xlibXcb, connectionOf, "XGetXCBConnection");
    Find(RTLD_DEFAULT, setup, "xcb_get_setup");
    Find(RTLD_DEFAULT, roots, "xcb_setup_roots_iterator");
    Find(RTLD_DEFAULT, internAtom, "xcb_intern_atom");
    Find(RTLD_DEFAULT, internAtomReply, "xcb_intern_atom_reply");
    Find(RTLD_DEFAULT, getProperty, "xcb_get_property");
    Find(RTLD_DEFAULT, getPropertyReply, "xcb_get_property_reply");
    Find(RTLD_DEFAULT, getInputFocus, "xcb_get_input_focus");
    Find(RTLD_DEFAULT, getInputFocusReply, "xcb_get_input_focus_reply");
    Find(RTLD_DEFAULT, queryPointer, "xcb_query_pointer");
    Find(RTLD_DEFAULT, queryPointerReply, "xcb_query_pointer_reply");
    Find(RTLD_DEFAULT, extensionData, "xcb_get_extension_data");
    Find(RTLD_DEFAULT, sendRequest, "xcb_send_request");
    Find(RTLD_DEFAULT, waitForReply, "xcb_wait_for_reply");
    ok = connectionOf && setup && roots && internAtom && internAtomReply && getProperty && getPropertyReply &&
         getInputFocus && getInputFocusReply && queryPointer && queryPointerReply && extensionData && sendRequest &&
         waitForReply;
  }
  template <class F>
  static void Find(void* library, F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(library, name));
  }

  bool ok = false;
  xcb_connection_t* (*connectionOf)(void*) = nullptr;
  const xcb_setup_t* (*setup)(xcb_connection_t*) = nullptr;
  xcb_screen_iterator_t (*roots)(const xcb_setup_t*) = nullptr;
  xcb_intern_atom_cookie_t (*internAtom)(xcb_connection_t*, uint8_t, uint16_t, const char*) = nullptr;
  xcb_intern_atom_reply_t* (*internAtomReply)(xcb_connection_t*, xcb_intern_atom_cookie_t,
                                              xcb_generic_error_t**) = nullptr;
  xcb_get_property_cookie_t (*getProperty)(xcb_connection_t*, uint8_t, xcb_window_t, xcb_atom_t, xcb_atom_t,
                                           uint32_t, uint32_t) = nullptr;
  xcb_get_property_reply_t* (*getPropertyReply)(xcb_connection_t*, xcb_get_property_cookie_t,
                                                xcb_generic_error_t**) = nullptr;
  xcb_get_input_focus_cookie_t (*getInputFocus)(xcb_connection_t*) = nullptr;
  xcb_get_input_focus_reply_t* (*getInputFocusReply)(xcb_connection_t*, xcb_get_input_focus_cookie_t,
                                                     xcb_generic_error_t**) = nullptr;
  xcb_query_pointer_cookie_t (*queryPointer)(xcb_connection_t*, xcb_window_t) = nullptr;
  xcb_query_pointer_reply_t* (*queryPointerReply)(xcb_connection_t*, xcb_query_pointer_cookie_t,
                                                  xcb_generic_error_t**) = nullptr;
  const xcb_query_extension_reply_t* (*extensionData)(xcb_connection_t*, xcb_extension_t*) = nullptr;
  unsigned (*sendRequest)(xcb_connection_t*, int, struct iovec*, const xcb_protocol_request_t*) = nullptr;
  void* (*waitForReply)(xcb_connection_t*, unsigned, xcb_generic_error_t**) = nullptr;
};

const Xcb& X() {
  static const Xcb calls;
  return calls;
}

// The synchronisation extension's system counters hold the server's time and the time since the
// user's last input; the protocol library's own bindings for it need not be there, so its two
// requests are written here.
xcb_extension_t g_sync = {"SYNC", 0};
constexpr uint8_t kSyncInitialize = 0, kSyncListSystemCounters = 1, kSyncQueryCounter = 5;

unsigned SyncRequest(xcb_connection_t* c, uint8_t opcode, const void* body, size_t bytes) {
  const xcb_protocol_request_t request = {2, &g_sync, opcode, 0};
  // The protocol library fills in the first four bytes (opcodes and length).
  unsigned char out[8] = {};
  if (bytes) std::memcpy(out + 4, body, bytes);
  struct iovec parts[4] = {};
  parts[2].iov_base = out;
  parts[2].iov_len = 4 + bytes;
  parts[3].iov_base = nullptr;
  parts[3].iov_len = -parts[2].iov_len & 3;
  return X().sendRequest(c, XCB_REQUEST_CHECKED, parts + 2, &request);
}

void* Reply(xcb_connection_t* c, unsigned sequence) {
  xcb_generic_error_t* error = nullptr;
  void* reply = X().waitForReply(c, sequence, &error);
  std::free(error);
  return reply;
}

// What is learned once per connection: the root window, the name of the active window's property,
// the counters, and which window ids are the program's own.
struct Server {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t activeWindow = 0;
  uint32_t serverTime = 0, idleTime = 0;  // counter ids; 0 when the server has none
  uint32_t ownBase = 0, ownMask = 0;

  bool Own(xcb_window_t w) const { return (w & ~ownMask) == ownBase; }
};

bool Learn(Server& s, xcb_connection_t* c) {
  s = Server{};
  s.c = c;
  const xcb_setup_t* setup = X().setup(c);
  if (!setup) return false;
  s.root = X().roots(setup).data->root;
  s.ownBase = setup->resource_id_base;
  s.ownMask = setup->resource_id_mask;
  const char* const name = "_NET_ACTIVE_WINDOW";
  const xcb_intern_atom_cookie_t atom = X().internAtom(c, 0, uint16_t(std::strlen(name)), name);
  const xcb_query_extension_reply_t* sync = X().extensionData(c, &g_sync);
  unsigned counters = 0;
  if (sync && sync->present) {
    const uint8_t version[4] = {3, 1, 0, 0};
    std::free(Reply(c, SyncRequest(c, kSyncInitialize, version, sizeof version)));
    counters = SyncRequest(c, kSyncListSystemCounters, nullptr, 0);
  }
  if (xcb_intern_atom_reply_t* a = X().internAtomReply(c, atom, nullptr)) {
    s.activeWindow = a->atom;
    std::free(a);
  }
  if (!counters) return true;
  auto* list = static_cast<const unsigned char*>(Reply(c, counters));
  if (!list) return true;
  // Each counter: id (4), resolution (8), name length (2), name, padded to 4 bytes.
  uint32_t n = 0, words = 0;
  std::memcpy(&words, list + 4, 4);
  std::memcpy(&n, list + 8, 4);
  const unsigned char* at = list + 32;
  const unsigned char* const end = list + 32 + size_t(words) * 4;
  for (uint32_t i = 0; i < n && at + 14 <= end; ++i) {
    uint32_t id = 0;
    uint16_t length = 0;
    std::memcpy(&id, at, 4);
    std::memcpy(&length, at + 12, 2);
    if (at + 14 + length > end) break;
    const std::string counter(reinterpret_cast<const char*>(at + 14), length);
    if (counter == "SERVERTIME") s.serverTime = id;
    if (counter == "IDLETIME") s.idleTime = id;
    at += (14 + length + 3) & ~size_t(3);
  }
  std::free(const_cast<unsigned char*>(list));
  return true;
}

// A counter's value from its reply; its low 32 bits are what the server's times are.
bool CounterValue(xcb_connection_t* c, unsigned sequence, uint32_t& value) {
  auto* reply = static_cast<const unsigned char*>(Reply(c, sequence));
  if (!reply) return false;
  std::memcpy(&value, reply + 12, 4);
  std::free(const_cast<unsigned char*>(reply));
  return true;
}

}  // namespace

ServerFocus QueryServerFocus() {
  ServerFocus focus;
  if (!X().ok) return focus;
  void* const display = wxGetX11Display();
  xcb_connection_t* const c = display ? X().connectionOf(display) : nullptr;
  if (!c) return focus;
  static Server server;
  if (server.c != c && !Learn(server, c)) return focus;

  // Every request first, then the answers: one round trip.
  const xcb_get_property_cookie_t active =
      X().getProperty(c, 0, server.root, server.activeWindow, XCB_ATOM_WINDOW, 0, 1);
  const xcb_get_input_focus_cookie_t input = X().getInputFocus(c);
  const xcb_query_pointer_cookie_t pointer = X().queryPointer(c, server.root);
  unsigned now = 0, idle = 0;
  if (server.serverTime && server.idleTime) {
    now = SyncRequest(c, kSyncQueryCounter, &server.serverTime, 4);
    idle = SyncRequest(c, kSyncQueryCounter, &server.idleTime, 4);
  }

  // A window manager names the active window; without one (no such property) the input focus
  // tells, or the pointer while the focus follows it.
  xcb_window_t holder = 0;
  bool managed = false;
  if (xcb_get_property_reply_t* p = X().getPropertyReply(c, active, nullptr)) {
    if (p->type == XCB_ATOM_WINDOW && p->format == 32 && p->value_len == 1) {
      managed = true;
      std::memcpy(&holder, reinterpret_cast<const unsigned char*>(p + 1), 4);
    }
    std::free(p);
  }
  xcb_window_t focused = 0, under = 0;
  if (xcb_get_input_focus_reply_t* f = X().getInputFocusReply(c, input, nullptr)) {
    focused = f->focus;
    std::free(f);
  }
  if (xcb_query_pointer_reply_t* q = X().queryPointerReply(c, pointer, nullptr)) {
    under = q->child;
    std::free(q);
  }
  if (!managed) holder = focused == XCB_INPUT_FOCUS_POINTER_ROOT ? under : focused;
  focus.known = true;
  focus.managed = managed;
  // No window (a window manager between two, the focus nowhere) tells of no other program.
  focus.elsewhere = holder != XCB_NONE && holder != server.root && !server.Own(holder);
  uint32_t idleMs = 0;
  if (now && CounterValue(c, now, focus.now) && CounterValue(c, idle, idleMs)) {
    focus.timesKnown = true;
    focus.lastInput = focus.now - idleMs;
  }
  return focus;
}

}  // namespace pld
