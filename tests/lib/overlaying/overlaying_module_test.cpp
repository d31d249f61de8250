/*
 * Drives the overlaying module for a labeled image inside a viewer frame the way a user would,
 * through menu commands, Ctrl keys and the colour dialog, and checks its state, its menu layout
 * and the events it sends. The fixture builds a parent frame and a viewer frame that gets the gray
 * mapping module, then the overlaying module over a tiny labeled image. It puts an event spy in
 * front of the frame's handlers, so overlay events are recorded before they travel on. Commands
 * arrive as menu events sent straight to the frame, or as simulated keystrokes once the frame is
 * on screen. Menu check marks only reflect the module after UpdateMenus.
 */
#include "overlaying/basic_overlaying_module.h"

#include "gui_test.h"
#include "mapping/gray_mapping_module.h"
#include "overlaying/overlaying_events.h"
#include "viewer/pld_frame.h"

#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/colordlg.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <memory>
#include <vector>

namespace pldtest {
namespace {

using Labels = hyx::LabeledImage4d<unsigned short, unsigned char>;
using Module = pld::pld_BasicOverlayingModule<unsigned short, unsigned char>;
using Rgb = qub::RGB_generic<unsigned char>;

// Sits in front of the frame's modules and records the overlay events on their way to the frame.
class EventSpy : public wxEvtHandler {
 public:
  // Both handlers record the event and then Skip it, so it still reaches the frame's own handlers
  // and, for commands, rises further; without Skip the spy would consume the event.
  EventSpy() {
    Bind(pld::pld_EVT_OVERLAYING_CHANGED, [this](pld::pld_OverlayingEvent& e) {
      changes.push_back({e.IsFromReload(), e.GetReloadOverlay()});
      e.Skip();
    });
    Bind(pld::pld_EVT_OVERLAYING_COMMAND, [this](pld::pld_OverlayingCommandEvent& e) {
      const wxEvent* trigger = e.GetTriggerEvent();
      // A command event with no trigger is stored with id -1; the client data is expected to be
      // the sending module.
      commands.push_back({trigger ? trigger->GetId() : -1, e.GetClientData()});
      e.Skip();
    });
  }
  struct Change {
    bool fromReload, reloadOverlay;
  };
  struct Command {
    int triggerId;
    void* module;
  };
  std::vector<Change> changes;
  std::vector<Command> commands;
};

// Picks a colour in the colour dialog and accepts it. The GTK dialog reads its colour back from
// its native colour selection when it ends, so the colour is set there (no GTK headers here: the
// toolkit has the library loaded).
class ChooseColour : public wxExpectModalBase<wxColourDialog, ChooseColour> {
 public:
  explicit ChooseColour(const wxColour& colour) : m_colour(colour) {}

 protected:
  // Runs when the colour dialog is shown modally, and its return value becomes the dialog's
  // result. The two GTK functions are looked up at run time among the libraries already loaded; if
  // either is missing, the dialog is cancelled instead. Channels are scaled from 0..255 to GTK's
  // 0..1 range with full opacity.
  int OnInvoked(wxColourDialog* dialog) const override {
    struct Rgba {
      double red, green, blue, alpha;
    };
    using GetSelection = void* (*)(void*);
    using SetRgba = void (*)(void*, const Rgba*);
    const auto selection =
        reinterpret_cast<GetSelection>(dlsym(RTLD_DEFAULT, "gtk_color_selection_dialog_get_color_selection"));
    const auto set = reinterpret_cast<SetRgba>(dlsym(RTLD_DEFAULT, "gtk_color_selection_set_current_rgba"));
    if (!selection || !set) return wxID_CANCEL;
    const Rgba rgba{m_colour.Red() / 255.0, m_colour.Green() / 255.0, m_colour.Blue() / 255.0, 1.0};
    set(selection(dialog->m_widget), &rgba);
    return wxID_OK;
  }

 private:
  wxColour m_colour;
};

// A viewer frame as the labeled factory assembles it: the mapping module's menu, then the
// overlaying module's, under a parent that stands for the program's main frame.
class OverlayingModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(200, 100));
    parent->Bind(pld::pld_EVT_OVERLAYING_COMMAND, [this](pld::pld_OverlayingCommandEvent&) { ++commandsAtParent; });
    frame = new pld::pld_BrontelFrame(parent, wxID_ANY, "viewer", wxPoint(100, 100), wxSize(500, 400));
    pld::HistogramSet<unsigned char> set;
    set.Init(0, 255, 256);
    // The mapping module is added first, so the overlaying module's menu ids come after its block;
    // mappingEnd keeps the frame's next free id at that point.
    frame->AddExtensionModule(new pld::pld_GrayMappingModule<unsigned char>(frame, set), "&Mapping", true);
    mappingEnd = frame->GetNextMenuId();
    labels = new Labels();
    labels->SetResolution(qub::Resolution(qub::Vector3d<float>(1, 1, 1)));
    labels->MakeRoom(4, 4, 2, 1);
    labels->GetVoxelData(0) = 0;
    // A single voxel carries label 3, which the projection test later finds at (1, 1).
    labels->SetVoxel(1, 1, 1, 0, 3);
    module = new Module(frame, labels, true);
    frame->AddExtensionModule(module, "&Overlaying", true);
    // Pushed last, the spy is the first handler to see events sent to the frame.
    frame->PushEventHandler(&spy);
  }
  void TearDown() override {
    // False keeps the frame from deleting the spy, which is a fixture member; it has to be popped
    // before the windows are destroyed.
    frame->PopEventHandler(false);
    DestroyAllTopLevels();
  }

  int Id(int offset) const { return module->GetMenuId(offset); }
  wxMenu* Menu() const { return frame->GetMenuBar()->GetMenu(frame->GetMenuBar()->FindMenu("&Overlaying")); }
  // Sends the menu event directly to the frame's handlers, with no menu or keyboard involved, so
  // it works while the frame is hidden.
  void Command(int offset) {
    wxCommandEvent command(wxEVT_MENU, Id(offset));
    command.SetEventObject(frame);
    frame->ProcessWindowEvent(command);
  }
  void UpdateMenus() { frame->GetMenuBar()->UpdateMenus(); }
  // Check marks that depend on module state are only current after UpdateMenus has run.
  bool Checked(int offset) const { return Menu()->IsChecked(Id(offset)); }
  std::vector<Rgb> Palette() const {
    return std::vector<Rgb>(module->GetPalette(), module->GetPalette() + module->GetPaletteSize());
  }

  wxFrame* parent = nullptr;
  pld::pld_BrontelFrame* frame = nullptr;
  Module* module = nullptr;
  Labels* labels = nullptr;  // owned by the module
  int mappingEnd = 0;
  int commandsAtParent = 0;
  EventSpy spy;
};

TEST_F(OverlayingModuleTest, MenuFollowsTheMappingBlock) {
  struct Item {
    int offset;  // -1: separator
    const char* label;
    wxItemKind kind;
    const char* help;
    int key;
  };
  const Item items[] = {
      {pld::kOvlEnable, "&Enable\tCtrl-1", wxITEM_CHECK, "Enable/disable overlaying", '1'},
      {-1, "", wxITEM_SEPARATOR, "", 0},
      {pld::kOvlComponents, "&Components\tCtrl-2", wxITEM_RADIO, "Overlay components (zero transparency)", '2'},
      {pld::kOvlBoundary, "&Boundary\tCtrl-3", wxITEM_RADIO, "Overlay boundary (full transparency)", '3'},
      {-1, "", wxITEM_SEPARATOR, "", 0},
      {pld::kOvlIncreaseTransparency, "&Increase transparency\tCtrl-4", wxITEM_NORMAL, "Increase overlay transparency",
       '4'},
      {pld::kOvlDecreaseTransparency, "D&ecrease transparency\tCtrl-5", wxITEM_NORMAL, "Decrease overlay transparency",
       '5'},
      {-1, "", wxITEM_SEPARATOR, "", 0},
      {pld::kOvlDefaultPalette, "&Default palette\tCtrl-6", wxITEM_CHECK, "Use default palette", '6'},
      {pld::kOvlUserColour, "&User-defined colour\tCtrl-7", wxITEM_CHECK, "Use selected colour", '7'},
      {-1, "", wxITEM_SEPARATOR, "", 0},
      {pld::kOvlChooseColour, "&Choose colour...\tCtrl-8", wxITEM_NORMAL, "Select user-defined colour", '8'},
      {-1, "", wxITEM_SEPARATOR, "", 0},
      {pld::kOvlReload, "&Reload\tCtrl-R", wxITEM_NORMAL, "Reload", 'R'},
  };
  wxMenuBar* bar = frame->GetMenuBar();
  // Two menus come before the mapping and overlaying ones; the overlaying block starts one past
  // mappingEnd and ends where the frame's next id equals Id(9).
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  EXPECT_EQ(bar->GetMenuLabel(2), "&Mapping");
  EXPECT_EQ(bar->GetMenuLabel(3), "&Overlaying");
  EXPECT_EQ(Id(0), mappingEnd + 1);
  EXPECT_EQ(frame->GetNextMenuId(), Id(9));

  wxMenu* menu = Menu();
  // Items are compared position by position: a separator only by kind, any other item by id, label
  // with its accelerator text, help, and a Ctrl accelerator on the expected key. GetAccel returns
  // a new object, so unique_ptr frees it.
  ASSERT_EQ(menu->GetMenuItemCount(), std::size(items));
  for (size_t i = 0; i < std::size(items); ++i) {
    const Item& want = items[i];
    const wxMenuItem* item = menu->FindItemByPosition(i);
    SCOPED_TRACE(want.label);
    EXPECT_EQ(item->GetKind(), want.kind);
    if (want.offset < 0) continue;
    EXPECT_EQ(item->GetId(), Id(want.offset));
    EXPECT_EQ(item->GetItemLabel(), want.label);
    EXPECT_EQ(item->GetHelp(), want.help);
    std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
    ASSERT_TRUE(accel);
    EXPECT_EQ(accel->GetFlags(), wxACCEL_CTRL);
    EXPECT_EQ(accel->GetKeyCode(), want.key);
  }
}

TEST_F(OverlayingModuleTest, NewModuleShowsNoOverlayWithTheDefaultPalette) {
  // A fresh module has the overlay off, transparency 0, the default palette built by
  // pld_CreatePalette and red as its user colour.
  UpdateMenus();
  EXPECT_FALSE(Checked(pld::kOvlEnable));
  EXPECT_TRUE(Checked(pld::kOvlDefaultPalette));
  EXPECT_FALSE(Checked(pld::kOvlUserColour));
  EXPECT_FALSE(module->GetOverlaying());
  EXPECT_EQ(module->GetTransparency(), 0.f);
  pld::Palette colours;
  pld::pld_CreatePalette(3, colours);
  EXPECT_EQ(Palette(), colours);
  EXPECT_EQ(module->GetUserColour(), *wxRED);

  // Components and Boundary switch the overlay on; the next menu update shows it.
  for (int offset : {pld::kOvlComponents, pld::kOvlBoundary}) {
    // The overlay is switched off first, so each radio command is seen switching it on; Components
    // sets transparency 0 and Boundary sets 1.
    if (module->GetOverlaying()) Command(pld::kOvlEnable);
    UpdateMenus();
    ASSERT_FALSE(Checked(pld::kOvlEnable));
    Command(offset);
    EXPECT_TRUE(module->GetOverlaying());
    EXPECT_EQ(module->GetTransparency(), offset == pld::kOvlComponents ? 0.f : 1.f);
    UpdateMenus();
    EXPECT_TRUE(Checked(pld::kOvlEnable));
  }
}

TEST_F(OverlayingModuleTest, TransparencyStepsReachTheEndsExactly) {
  // Twenty steps take transparency from 0 to exactly 1, and one step more stays at 1; the same
  // holds going down. Transparency commands never switch the overlay on.
  for (int i = 0; i < 20; ++i) Command(pld::kOvlIncreaseTransparency);
  EXPECT_EQ(module->GetTransparency(), 1.f);
  Command(pld::kOvlIncreaseTransparency);
  EXPECT_EQ(module->GetTransparency(), 1.f);
  for (int i = 0; i < 20; ++i) Command(pld::kOvlDecreaseTransparency);
  EXPECT_EQ(module->GetTransparency(), 0.f);
  Command(pld::kOvlDecreaseTransparency);
  EXPECT_EQ(module->GetTransparency(), 0.f);
  EXPECT_FALSE(module->GetOverlaying());
  // Every step redraws, also at the ends.
  EXPECT_EQ(spy.changes.size(), 42u);
}

TEST_F(OverlayingModuleTest, UserColourGivesAOneEntryPalette) {
  // A cancelled dialog leaves the 14-entry default palette in place.
  wxTEST_DIALOG(Command(pld::kOvlChooseColour), wxExpectDismissableModal<wxColourDialog>(wxID_CANCEL));
  EXPECT_TRUE(module->UsesDefaultPalette());
  EXPECT_EQ(module->GetPaletteSize(), 14u);

  // Accepting a colour switches to a one-entry palette of that colour. The user-colour check is
  // set at once, while the default-palette check only clears after a menu update.
  wxTEST_DIALOG(Command(pld::kOvlChooseColour), ChooseColour(wxColour(10, 200, 30)));
  EXPECT_FALSE(module->UsesDefaultPalette());
  EXPECT_EQ(Palette(), std::vector<Rgb>{Rgb(10, 200, 30)});
  EXPECT_TRUE(Checked(pld::kOvlUserColour));
  UpdateMenus();
  EXPECT_FALSE(Checked(pld::kOvlDefaultPalette));

  // Back to the default colours; the user colour waits for the next switch.
  Command(pld::kOvlDefaultPalette);
  // The default palette comes back with 14 entries, and the chosen colour is kept for the next
  // switch to the user colour.
  EXPECT_EQ(module->GetPaletteSize(), 14u);
  Command(pld::kOvlUserColour);
  EXPECT_EQ(Palette(), std::vector<Rgb>{Rgb(10, 200, 30)});
}

TEST_F(OverlayingModuleTest, EveryCommandButReloadSendsOneChangeAndOneCommandEvent) {
  const int offsets[] = {pld::kOvlEnable,
                         pld::kOvlComponents,
                         pld::kOvlBoundary,
                         pld::kOvlDefaultPalette,
                         pld::kOvlUserColour,
                         pld::kOvlChooseColour,
                         pld::kOvlIncreaseTransparency,
                         pld::kOvlDecreaseTransparency};
  for (int offset : offsets) {
    SCOPED_TRACE(offset);
    spy.changes.clear();
    spy.commands.clear();
    const int before = commandsAtParent;
    // The dialog expectation is optional because only Choose colour opens one; even when cancelled
    // it still sends one change and one command event.
    wxTEST_DIALOG(Command(offset), wxExpectDismissableModal<wxColourDialog>(wxID_CANCEL).Optional());
    ASSERT_EQ(spy.changes.size(), 1u);
    EXPECT_FALSE(spy.changes[0].fromReload);
    EXPECT_FALSE(spy.changes[0].reloadOverlay);
    ASSERT_EQ(spy.commands.size(), 1u);
    EXPECT_EQ(spy.commands[0].triggerId, Id(offset));
    EXPECT_EQ(spy.commands[0].module, static_cast<void*>(module));
    // Nothing handles it: it rises to the main frame.
    EXPECT_EQ(commandsAtParent, before + 1);
  }
}

TEST_F(OverlayingModuleTest, ReloadOnlyAsksTheCanvasToReload) {
  // Overlay on, one transparency step and a user colour make a state that differs from the
  // defaults. Reload must leave all of it as it was and send a single change marked as a reload.
  Command(pld::kOvlComponents);
  Command(pld::kOvlIncreaseTransparency);
  wxTEST_DIALOG(Command(pld::kOvlChooseColour), ChooseColour(wxColour(1, 2, 3)));
  spy.changes.clear();
  spy.commands.clear();
  const float t = module->GetTransparency();

  Command(pld::kOvlReload);
  ASSERT_EQ(spy.changes.size(), 1u);
  EXPECT_TRUE(spy.changes[0].fromReload);
  EXPECT_TRUE(spy.changes[0].reloadOverlay);
  EXPECT_TRUE(spy.commands.empty());
  EXPECT_TRUE(module->GetOverlaying());
  EXPECT_EQ(module->GetTransparency(), t);
  EXPECT_FALSE(module->UsesDefaultPalette());
  EXPECT_EQ(Palette(), std::vector<Rgb>{Rgb(1, 2, 3)});
}

TEST_F(OverlayingModuleTest, CtrlKeysRunTheCommands) {
  // The panel fills the client area and is clicked so the frame has the keyboard focus; simulated
  // Ctrl keys then reach the menu accelerators. Every check pumps events until it holds, because
  // simulated input is handled asynchronously.
  auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
  frame->Show();
  ASSERT_TRUE(PumpUntilOnScreen(frame));
  wxUIActionSimulator sim;
  ASSERT_TRUE(MovePointer(panel->GetScreenPosition() + wxPoint(40, 40)));
  sim.MouseClick();
  ASSERT_TRUE(PumpUntilIdle());

  sim.Char('1', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return module->GetOverlaying(); }));
  // Ctrl-3 (Boundary) sets transparency to 1, Ctrl-5 lowers it, Ctrl-4 raises it back to 1, and
  // Ctrl-2 (Components) sets it to 0.
  sim.Char('3', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return module->GetTransparency() == 1.f; }));
  sim.Char('5', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return module->GetTransparency() < 1.f; }));
  sim.Char('4', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return module->GetTransparency() == 1.f; }));
  sim.Char('2', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return module->GetTransparency() == 0.f; }));
  // Ctrl-7 switches to the one-entry user palette and Ctrl-6 back to the 14 default entries.
  sim.Char('7', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return module->GetPaletteSize() == 1; }));
  sim.Char('6', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return module->GetPaletteSize() == 14; }));
  // The keypress and the wait both sit inside wxTEST_DIALOG, because the dialog opens while events
  // are being pumped.
  wxTEST_DIALOG(sim.Char('8', wxMOD_CONTROL); EXPECT_TRUE(PumpUntil([this] { return module->GetPaletteSize() == 1; })),
                                              ChooseColour(wxColour(0, 0, 200)));
  EXPECT_EQ(Palette(), std::vector<Rgb>{Rgb(0, 0, 200)});
  sim.Char('1', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([this] { return !module->GetOverlaying(); }));
}

TEST_F(OverlayingModuleTest, OverlaysOnlyWhileEnabledAndReloadKeepsProjections) {
  const size_t id = module->Buffer_Create(pld::pld_OW_XY_PROJECTION);
  module->Buffer_SetDim(id, {4, 4, 1}, {0, 0, 0}, {1, 1, 1});
  const auto& overlay = module->GetLabelOverlay();
  const pld::pld_Overlayer<unsigned short, unsigned char>& overlayer = *module;
  // For time 0 the overlayer hands out the label image itself; for time 1, which has no image, it
  // returns null.
  EXPECT_EQ(overlayer.GetLabeledImage(true, true, 0), labels->GetImage(0));
  EXPECT_EQ(overlayer.GetLabeledImage(false, false, 1), nullptr);

  // Rendering the same buffer twice computes the projection only once, and the projected value at
  // (1, 1) is the label 3 set in SetUp.
  module->Buffer_Render(id, 0);
  module->Buffer_Render(id, 0);
  EXPECT_EQ(overlay.GetProjectionCount(), 1u);
  EXPECT_EQ(module->Buffer_GetValue(id, {1, 1, 0}), 3);
  pld::Buffer2d<Rgb> picture(4, 4);
  // While the overlay is off, Overlay leaves the picture's pixels as they were; after Components
  // it paints them.
  module->Overlay(id, picture);
  EXPECT_EQ(picture.At(1, 1), Rgb());
  Command(pld::kOvlComponents);
  module->Overlay(id, picture);
  EXPECT_EQ(picture.At(1, 1), Rgb(0, 0, 255));  // label 3 of the default palette

  // With these arguments LoadOverlay reports false.
  EXPECT_FALSE(module->LoadOverlay(false, {4, 4, 2}, {0, 0, 0}, qub::Resolution()));
  module->Buffer_Render(id, 0);
  EXPECT_EQ(overlay.GetProjectionCount(), 1u);  // the labels cannot change: nothing recomputed
  EXPECT_EQ(module->Buffer_GetValue(id, {1, 1, 0}), 3);
  // IsEmpty is false for time 0, which holds labels, and true for time 1, which has no image.
  EXPECT_FALSE(module->SetPosition(false, "", nullptr));
  EXPECT_FALSE(module->IsEmpty(false, 0));
  EXPECT_TRUE(module->IsEmpty(false, 1));
}

}  // namespace
}  // namespace pldtest
