// How the web view renders on this machine.
#pragma once

namespace tovix::shell::gtk {

// Whether the machine has a GPU that WebKit can composite on: a DRM render node of a real driver,
// and no request for software rendering. Without one, accelerated compositing runs on a software
// GL renderer, which makes the first frame slower and the web process larger than painting
// without it.
bool has_hardware_gl();

}  // namespace tovix::shell::gtk
