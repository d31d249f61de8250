#pragma once
// The toolkit's warnings on the terminal: those that every window gives while it is allocated
// one pixel before its real size arrives are harmless and hide the ones that matter.

namespace brontel {

// True for a warning of that kind (domain and message as the toolkit logs them).
bool IsTransientSizeWarning(const char* domain, const char* message);

// Drops those warnings from the terminal from now on; everything else is written as before.
// Call before the toolkit starts.
void FilterTransientSizeWarnings();

// Without a session bus the toolkit cannot store its settings (its file dialogs write some each
// time) and warns on the terminal at every try: it then keeps them in memory for the session,
// unless the user chose where they go. Call before the toolkit starts.
void KeepSettingsInMemoryWithoutSessionBus();

}  // namespace brontel
