// Asks the network list manager whether the machine is connected at all.
// Any doubt (no COM, no manager, a failed query) counts as online.

#include <windows.h>
#include <netlistmgr.h>
#include <objbase.h>

#include "platform/connectivity.h"

namespace varnstar {

bool IsDefinitelyOffline() {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // A thread already set up in the other model may still use COM as it is.
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return false;
  bool offline = false;
  INetworkListManager* manager = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                 reinterpret_cast<void**>(&manager)))) {
    VARIANT_BOOL connected = VARIANT_TRUE;
    if (SUCCEEDED(manager->IsConnected(&connected)) && connected == VARIANT_FALSE) offline = true;
    manager->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return offline;
}

}  // namespace varnstar
