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
  -DCMAKE_CXX_FLAGS_DEBUG="${QS_DEBUG_FLAGS:--g1}" -DCMAKE_C_FLAGS_DEBUG="${QS_DEBUG_FLAGS:--g1}" \
  -DQS_UNITY="${QS_UNITY:-OFF}"
# "build" or "test" runs one half (CI times them apart); neither runs both.
what=${1:-all}
if [ "$what" != test ]; then
  cmake --build "$build" -j "$jobs" --target common_tests SentrelBackendServer_tests OesisSDKWrapper_tests \
    Tavio_tests platform_tests Sentrel_tests SentrelPluginManager_tests VPNkeeperd_daemon_tests \
    SentrelAgentService_tests
fi
[ "$what" = build ] && exit 0

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} suppressions=$PWD/scripts/tsan.supp"
# One CTest run, so that every core stays busy to the end. The groups: event
# queue and processor, threads and connections, the posture server and its
# validation, the service library, the SDK calls and set-up, disk encryption,
# the connection log, the global queues, the interface-state listener and
# power state, policy-server discovery; the remote VPN service's calls on a
# daemon's connection threads; the agent service's local server, heartbeat
# and listener; the whole health cycle (the engine, its classes and the
# remediation threads); the trusted-network detector's stages on the global
# queues.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(EventObjects|EventObjectsStress|MacAgentProcessor|MacAgentMessageProcessor|EventQueueTest|EventProcessorTest|WaitEvent|AgentThread|ThreadGroup|Connection|MacAgentEventHandler|PostureServerTest|BackendServerCoreValidation|ServiceLibraryTest)\.|^CallMachineryTest\.ConcurrentCallsEachGetTheirAnswer$|^SdkSetUpTest\.OperationsRacingSetUpAndTeardown$|^DiskEncryptionModuleTest\.ConcurrentModuleCalls$|^ConnectionLogStorageTest\.ConcurrentAddsAndReadsLoseNothing$|^GlobalQueues\.|^UIInterfaceStateListenerConcurrency\.|^InterfaceEventsTest\.PowerStateFromAnotherThread$|^DiscoveryTest\.|^RemoteVPNServiceTest\.|^(LocalServer|LocalServerProcessor|LocalServerAgentClient|ServiceCoreHeartbeat|ServiceCoreStart|ServiceListenerTest)\.|^(HealthCycleTest|WholeHealthCycleTest)\.|^(ConnectionManagerTest|PortScanner)\.'
echo "tsan: concurrency tests clean"
