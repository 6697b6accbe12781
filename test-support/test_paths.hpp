// Paths of the build that the tests read: each test executable defines those it is given (the
// build's dravel_test_paths) in a source generated for it.
#pragma once

extern const char* const DRAVEL_FIXTURES_DIR;
extern const char* const DRAVEL_FAKE_UI_DIR;
extern const char* const DRAVEL_UNSIGNED_INSTALLER;
extern const char* const DRAVEL_SIGNED_INSTALLER;
extern const char* const DRAVEL_UI_PROGRAM;
extern const char* const DRAVEL_UI_HOST_FIXTURE;
extern const char* const DRAVEL_PAGES_DIST;
extern const char* const DRAVEL_SOCKET_TEST_SERVER;
