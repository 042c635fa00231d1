/*
 * Runs the registered tests between the application's initialization and finalization.
 */
#include <gtest/gtest.h>

#include "platform/widgets/Application.h"

int main(int argc, char** argv) {
  spanwick::widgets::Application::initializeForTests(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Held so that finalize() can run before returning.
  const int result = RUN_ALL_TESTS();
  spanwick::widgets::Application::finalize();
  return result;
}
