// The tool, run as a user whom file modes and attributes bind.
#ifndef CORVINADE_TESTS_SUPPORT_ORDINARY_USER_H
#define CORVINADE_TESTS_SUPPORT_ORDINARY_USER_H

#include "tests/support/tool_scene.h"

namespace corvinade::test {

// The start of a command that runs the tool as a user whom file modes and attributes
// bind. On Linux run by root, that is the unprivileged user nobody, through setpriv, with
// the tool copied into the scene, which is opened to all; otherwise the tool as it is.
// Empty when that cannot be done here.
Argv ToolAsAnOrdinaryUser(Scene& scene);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_ORDINARY_USER_H
