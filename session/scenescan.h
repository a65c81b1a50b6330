// The session's initial scene scan and the plugin registry's reset: every scene node is
// exported when the session's scene is set up, and the wrapper list (with the registry of
// exported objects) is emptied when a session starts and when it is torn down.
#pragma once

class INode;
class ReferenceTarget;
class View;

// Exports every scene node under root: lights through the light export, renderable geometry
// and shapes through the node export (helpers and cameras make no plugin of their own).
// Answers the number of node and light plugins made.
int scanSceneNodes(INode* root, View* view);
// The nodes of the hierarchy under root, root included; 0 without one.
int countSceneNodes(INode* root);

// The scene's environment holder the scan found among the root's dependents (an object of
// class (0x2222, 0)); null when the scene has none. The environment's export records it, so
// that its changes reach the session.
ReferenceTarget* sessionEnvironmentHolder();

// Empties the wrapper list (and with it the registry of exported objects).
void clearWrapperList();
