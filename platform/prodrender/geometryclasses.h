// The production plug-in's geometry classes that the scene export reads by parameter id: the
// displacement modifier, the mesh proxy, the fur object and the scene reference, each with
// its parameter blocks as data, so that scenes can make and set them like any plug-in class.
#pragma once

class ClassDesc;

// How many there are, and the class description of each (null outside).
int GeometryClassCount();
ClassDesc* GeometryClassDesc(int i);
