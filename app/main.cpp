// roadtrk: road network (link ledger and node-link file) to PCX5 track files, one per route.
#include "app/run_driver.h"
#include "recordio/failure.h"

int main() {
  roadtrk::startRun();
  roadtrk::runConversion();
  roadtrk::endRun();
}
