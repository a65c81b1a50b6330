// The translators of the texture and material export, installed into their dispatch tables
// when the plug-in starts, as the plug-in's own part of the host's classes.
#pragma once

namespace teskjx {

// Installs every translator this plug-in has, and the clearing steps of their name tables.
// Running it again changes nothing.
void installTranslators();

}  // namespace teskjx
