// A small plugin library for the loader tests: descriptors given by a table, which count
// what the plugin manager does to them, and plugins that know their descriptor. Each
// library source defines its table and its getLibDesc.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "plugins/contract/plugindesc.h"

namespace testlib {

// What a descriptor has been asked to do; the test reads it through getPluginDescData.
struct DescCounters {
  int attaches = 0;
  int detaches = 0;
  int64_t lastAttachValue = 0;
  int64_t lastDetachValue = 0;
  int created = 0;
  int deleted = 0;
  void* lastHost = nullptr;
};

class TestDesc;

class TestPlugin : public Plugin {
 public:
  explicit TestPlugin(TestDesc* desc) : desc_(desc) {}
  PluginDesc* getPluginDesc() override;

 private:
  TestDesc* desc_;
};

class TestDesc : public PluginDesc {
 public:
  // With throwOnAttach the descriptor throws when it is attached.
  TestDesc(uint64_t id, const char* name, bool throwOnAttach = false)
      : id_(id), name_(name), throwOnAttach_(throwOnAttach) {}

  uint64_t getPluginTypeID() override { return id_; }
  Plugin* newPlugin(void* host) override {
    counters_.created++;
    counters_.lastHost = host;
    return new TestPlugin(this);
  }
  void deletePlugin(Plugin* plugin) override {
    counters_.deleted++;
    delete plugin;
  }
  void* getPluginDescData() override { return &counters_; }
  const char* getPluginTypeName() override { return name_; }
  void attach(int64_t value) override {
    if (throwOnAttach_) throw 42;
    counters_.attaches++;
    counters_.lastAttachValue = value;
  }
  void detach(int64_t value) override {
    counters_.detaches++;
    counters_.lastDetachValue = value;
  }

 private:
  uint64_t id_;
  const char* name_;
  bool throwOnAttach_;
  DescCounters counters_;
};

inline PluginDesc* TestPlugin::getPluginDesc() { return desc_; }

// A library over an array of descriptors.
class TestLib : public PluginLibDesc {
 public:
  TestLib(const char* name, PluginDesc* const* descs, int count) : name_(name), descs_(descs), count_(count) {}

  const char* getName() override { return name_; }
  const char* getDescription() override { return "Loader test library"; }
  int enumPluginDescs(EnumPluginDescCallback* cb) override { return enumPluginDescArray(descs_, count_, cb); }

 private:
  const char* name_;
  PluginDesc* const* descs_;
  int count_;
};

// A library's descriptors and description, built from {type id, type name} entries.
struct DescSpec {
  uint64_t id;
  const char* name;
  bool throwOnAttach = false;
};

class Library {
 public:
  Library(const char* name, std::initializer_list<DescSpec> specs) {
    for (const DescSpec& s : specs) {
      descs_.push_back(std::make_unique<TestDesc>(s.id, s.name, s.throwOnAttach));
      list_.push_back(descs_.back().get());
    }
    lib_ = std::make_unique<TestLib>(name, list_.data(), static_cast<int>(list_.size()));
  }
  PluginLibDesc* desc() { return lib_.get(); }

 private:
  std::vector<std::unique_ptr<TestDesc>> descs_;
  std::vector<PluginDesc*> list_;
  std::unique_ptr<TestLib> lib_;
};

}  // namespace testlib
