// Interface lists of plugin objects, and plugin names.
#include "plugins/contract/pluginbase.h"

#include <cstdlib>
#include <cstring>

#include "plugins/contract/plugindesc.h"

void PluginInterface::release() {
  if (PluginBase* owner = getPlugin()) owner->releaseInterface(this);
}

PluginBase::~PluginBase() {
  // The list is newest first; reverse it so that the oldest entry goes first.
  InterfaceEntry* oldest = nullptr;
  while (interfaces_) {
    InterfaceEntry* e = interfaces_;
    interfaces_ = e->next;
    e->next = oldest;
    oldest = e;
  }
  while (oldest) {
    InterfaceEntry* e = oldest;
    oldest = e->next;
    if (e->iface && e->releaseOnDestroy) e->iface->release();
    std::free(e);
  }
}

PluginInterface* PluginBase::newInterface(uint64_t id) {
  for (InterfaceEntry* e = interfaces_; e; e = e->next)
    if (e->iface && e->iface->getInterfaceID() == id) return e->iface;
  return nullptr;
}

void PluginBase::releaseInterface(PluginInterface*) {}

bool PluginBase::addInterface(PluginInterface* iface, int releaseOnDestroy) {
  // Entries live on the C heap: a failed allocation answers false instead of throwing.
  auto* e = static_cast<InterfaceEntry*>(std::malloc(sizeof(InterfaceEntry)));
  if (!e) return false;
  e->iface = iface;
  e->releaseOnDestroy = releaseOnDestroy;
  e->next = interfaces_;
  interfaces_ = e;
  return true;
}

bool PluginBase::removeInterface(PluginInterface* iface) {
  for (InterfaceEntry** link = &interfaces_; *link; link = &(*link)->next) {
    InterfaceEntry* e = *link;
    if (e->iface == iface) {
      *link = e->next;
      std::free(e);
      return true;
    }
  }
  return false;
}

Plugin::~Plugin() { delete[] name_; }

void Plugin::setPluginName(const char* name) {
  char* copy = nullptr;
  if (name) {
    size_t n = std::strlen(name) + 1;
    copy = new char[n];
    std::memcpy(copy, name, n);
  }
  delete[] name_;  // after the copy: name may be the current name
  name_ = copy;
}

uint64_t Plugin::getPluginTypeID() {
  PluginDesc* d = getPluginDesc();
  return d ? d->getPluginTypeID() : 0;
}

const char* Plugin::getPluginTypeName() {
  PluginDesc* d = getPluginDesc();
  return d ? d->getPluginTypeName() : nullptr;
}

void Plugin::deleteThis() {
  if (PluginDesc* d = getPluginDesc()) d->deletePlugin(this);
}
