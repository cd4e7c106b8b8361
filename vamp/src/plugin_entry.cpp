// The library's one export: the descriptor of its plugin, for Vamp hosts.
#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

#include "morvik_plugin.h"

#if defined(_WIN32)
#define MORVIK_VAMP_EXPORT __declspec(dllexport)
#else
#define MORVIK_VAMP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MORVIK_VAMP_EXPORT const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index) {
    if (version < 1) return nullptr;
    static Vamp::PluginAdapter<morvik_vamp::MorvikPlugin> adapter;
    return index == 0 ? adapter.getDescriptor() : nullptr;
}
