#pragma once

#include <functional>

// Everything the program holds open (files, ports) registers a way to close it here, so that "close
// every open file" and ending the program reach all of it.
namespace openfiles {

using Handle = int;
Handle add(std::function<void()> close);
void remove(Handle h);
void closeAll();

} // namespace openfiles
