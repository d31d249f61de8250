namespace pld {
const char* LibraryVersion() { return "0.1"; }
}  // namespace pld
