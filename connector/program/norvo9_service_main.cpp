// Norvo9Service: the connector service program.
#include "connector/service_host.h"
#include "foundation/stop_request.h"

int main(int argc, char** argv) {
  // Before any other thread starts, so every thread leaves SIGTERM and SIGINT to the listener.
  norvo::InstallStopSignalHandlers();
  return norvo::Norvo9ServiceMain(argc, argv);
}
