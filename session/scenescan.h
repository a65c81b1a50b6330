// The session's initial scene scan and the plugin registry's reset: every scene node is
// exported when the session's scene is set up, and the wrapper list (with the registry of
// exported objects) is emptied when a session starts and when it is torn down.
#pragma once

class INode;
class View;

// Exports every scene node under root: lights through the light export, renderable geometry
// and shapes through the node export (helpers and cameras make no plugin of their own).
// Answers the number of node and light plugins made.
int scanSceneNodes(INode* root, View* view);

// Empties the wrapper list (and with it the registry of exported objects).
void clearWrapperList();
