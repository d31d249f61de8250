/*
 * Tests the two mapping event types: the command event keeps its own copy of the event that caused
 * it, and the change event carries its final flag through a clone.
 */
#include "mapping/mapping_events.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MappingEvents, CommandEventCopiesOwnTheirCause) {
  int module = 0;
  auto cause = std::make_unique<wxCommandEvent>(wxEVT_MENU, 6045);
  // The event's own id is 0 whatever the cause's id; the client data is the pointer it was given.
  auto event = std::make_unique<pld::pld_MappingCommandEvent>(*cause, &module);
  cause.reset();  // the event holds its own clone
  EXPECT_EQ(event->GetEventType(), pld::pld_EVT_MAPPING_COMMAND);
  EXPECT_EQ(event->GetId(), 0);
  EXPECT_EQ(event->GetClientData(), &module);
  ASSERT_NE(event->GetCause(), nullptr);

  std::unique_ptr<wxEvent> copy(event->Clone());
  auto* typed = dynamic_cast<pld::pld_MappingCommandEvent*>(copy.get());
  ASSERT_NE(typed, nullptr);
  // Cloning copies the cause again rather than sharing it.
  EXPECT_NE(typed->GetCause(), event->GetCause());
  event.reset();  // destroying one leaves the other's clone intact
  EXPECT_EQ(typed->GetCause()->GetId(), 6045);
  EXPECT_EQ(typed->GetCause()->GetEventType(), wxEVT_MENU);
}

TEST(MappingEvents, ChangedEventKeepsItsFlagWhenCloned) {
  // False makes a preview event; the default constructor makes a final one.
  const pld::pld_MappingEvent preview(false);
  EXPECT_EQ(preview.GetEventType(), pld::pld_EVT_MAPPING_CHANGED);
  std::unique_ptr<wxEvent> copy(preview.Clone());
  EXPECT_FALSE(static_cast<pld::pld_MappingEvent*>(copy.get())->IsFinal());
  EXPECT_FALSE(copy->IsCommandEvent());  // it does not travel to parent windows
  EXPECT_TRUE(pld::pld_MappingEvent().IsFinal());
}

}  // namespace
