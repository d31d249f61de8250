// Which toolkit warnings stay off the terminal.
#include "toolkit_warnings.h"

#include <gtest/gtest.h>

TEST(ToolkitWarnings, OnlyThoseOfAOnePixelAllocationAreDropped) {
  const struct {
    const char* domain;
    const char* message;
    bool dropped;
  } cases[] = {
      {"Gtk",
       "Negative content height -1 (allocation 1, extents 1x1) while allocating gadget (node scrolledwindow, owner "
       "GtkScrolledWindow)",
       true},
      {"Gtk", "gtk_box_gadget_distribute: assertion 'size >= 0' failed in GtkScrollbar", true},
      {"Gtk", "gtk_distribute_natural_allocation: assertion 'extra_space >= 0' failed", true},
      // A control laid out too small by the program itself: kept.
      {"Gtk", "gtk_box_gadget_distribute: assertion 'size >= 0' failed in GtkSpinButton", false},
      {"Gtk", "Negative content width -7 (allocation 40, extents 24x24) while allocating gadget (node entry)", false},
      {"Gdk", "Negative content height -1 (allocation 1, extents 1x1)", false},
      {"Gtk", "gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET (widget)' failed", false},
      {nullptr, "gtk_distribute_natural_allocation: assertion 'extra_space >= 0' failed", false},
  };
  for (const auto& c : cases) EXPECT_EQ(brontel::IsTransientSizeWarning(c.domain, c.message), c.dropped) << c.message;
}
