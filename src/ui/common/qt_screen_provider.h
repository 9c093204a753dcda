// The screen facts of the system information, taken from Qt on the
// interface thread and answered from that copy on any thread.
#pragma once

namespace qorv::ui {

// Registers a provider with the primary screen's current facts. Needs a
// QGuiApplication; call it on the interface thread.
void RegisterQtScreenProvider();

}  // namespace qorv::ui
