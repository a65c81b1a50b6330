// Host queries of a scene node that the translators share: the custom attribute holding
// its object properties, its enabled displacement modifier, and membership in a node list.
#pragma once

class ExclList;
class INode;
class IParamBlock2;
class Modifier;

// Block 0 of the node's object-properties custom attribute (the first of that class among
// the node's attributes), or null.
IParamBlock2* findObjectPropertiesCA(INode* node);
// The first enabled displacement modifier on the node's stack, walking nested derived
// objects; null when there is none or the node's object is not a derived object.
Modifier* findDisplacementModifier(INode* node);
// 1 for a null list. A node not in the list is looked up through its group heads; an
// include list answers whether something was found, an exclude list whether nothing was.
int isNodeInExclList(INode* node, const ExclList* list);
