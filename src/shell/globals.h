#pragma once

// All the state the console's windows share for the whole run. Each part lives beside the code that uses
// it, so that no folder reaches up into the console's shell.
#include "controller/linkstate.h"
#include "registry/registrystate.h"
#include "sensors/temperaturestate.h"
