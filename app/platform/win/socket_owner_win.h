#pragma once
// Windows: whose user a process runs as, the step from a socket's owning process to its user.

#include <windows.h>

#include "native/socket_owner.h"

// From the process's token; a process in another session whose token is out of reach is
// another user's; unknown otherwise, also for the system's own processes.
SocketOwner processOwner(DWORD pid);
