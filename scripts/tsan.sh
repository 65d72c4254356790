#!/usr/bin/env bash
# ThreadSanitizer run of the concurrency tests: a tree of its own that builds
# only the test executables they live in, then runs the event queue and
# processor, event objects, processor threads, wait event, thread, connection,
# event handler, loopback server, service library, concurrent SDK call, SDK
# operations racing set-up and teardown,
# connection log, global queue, interface-state listener, interface-manager
# power-state and policy-server discovery tests through CTest. Any report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${QS_JOBS:-$(nproc)}
build=${QS_TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_TSAN=ON -DQS_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="${QS_DEBUG_FLAGS:--g1}" -DCMAKE_C_FLAGS_DEBUG="${QS_DEBUG_FLAGS:--g1}"
cmake --build "$build" -j "$jobs" --target common_tests SentrelBackendServer_tests OesisSDKWrapper_tests \
  Tavio_tests platform_tests Sentrel_tests SentrelPluginManager_tests

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} suppressions=$PWD/scripts/tsan.supp"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(EventObjects|EventObjectsStress|MacAgentProcessor|MacAgentMessageProcessor|EventQueue|EventProcessor|WaitEvent|AgentThread|ThreadGroup|Connection|MacAgentEventHandler|PostureServerTest|BackendServerCoreValidation|ServiceLibraryTest)\.|^CallMachineryTest\.ConcurrentCallsEachGetTheirAnswer$|^SdkSetUpTest\.OperationsRacingSetUpAndTeardown$|^DiskEncryptionModuleTest\.ConcurrentModuleCalls$|^ConnectionLogStorageTest\.ConcurrentAddsAndReadsLoseNothing$|^GlobalQueues\.|^UIInterfaceStateListenerConcurrency\.|^InterfaceEventsTest\.PowerStateFromAnotherThread$|^DiscoveryTest\.'
# The remote VPN service's calls on a daemon's connection threads.
cmake --build "$build" -j "$jobs" --target VPNkeeperd_daemon_tests
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -R '^RemoteVPNServiceTest\.'
cmake --build "$build" -j "$jobs" --target SentrelAgentService_tests
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(LocalServer|LocalServerProcessor|LocalServerAgentClient|ServiceCoreHeartbeat|ServiceCoreStart|ServiceListenerTest)\.'
# The whole health cycle: the engine, its classes and the remediation threads.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(HealthCycleTest|WholeHealthCycleTest)\.'
# The trusted-network detector's stages on the global queues.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -R '^(ConnectionManagerTest|PortScanner)\.'
echo "tsan: concurrency tests clean"
