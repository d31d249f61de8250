// The server side of the channel: which connections it accepts.
#include "ipc_channel.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include "gui_test.h"

namespace {

// Whether the server accepted; the connection, never attached to a socket, is dropped.
bool Accepts(brontel::MyServer& server, const wxString& topic) {
  wxConnectionBase* c = server.OnAcceptConnection(topic);
  if (!c) return false;
  c->SetConnected(false);
  delete c;
  return true;
}

}  // namespace

TEST(IpcChannel, ServerAcceptsOnlyItsTopicAndNothingWhileADialogIsModal) {
  brontel::MyServer server;
  EXPECT_TRUE(Accepts(server, "Pallidor"));
  EXPECT_FALSE(Accepts(server, "pallidor"));
  EXPECT_FALSE(Accepts(server, ""));

  wxDialog dialog(nullptr, wxID_ANY, "modal");
  bool accepted = true;
  dialog.CallAfter([&] {
    accepted = Accepts(server, "Pallidor");
    dialog.EndModal(wxID_OK);
  });
  dialog.ShowModal();
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(Accepts(server, "Pallidor"));
}
