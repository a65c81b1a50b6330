// The translators of the texture and material export, installed into their dispatch tables
// by the session set-up before anything is translated.
#pragma once

namespace teskjx {

// Installs every translator this plug-in has, and the clearing steps of their name tables.
// Running it again changes nothing.
void installTranslators();

}  // namespace teskjx
