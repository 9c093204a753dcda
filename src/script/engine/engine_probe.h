// The wizard's start-up check of the script engine, in a library of its own
// so that the wizard links the engine without the script host and its
// bridge to the automation objects.
#pragma once

namespace qorv::script {

// Creates one engine and destroys it at once, as the wizard's start-up does
// with the script engines. False when it could not be created.
bool ProbeScriptEngine();

}  // namespace qorv::script
