// roadtrk: road network (link ledger and node-link file) to PCX5 track files, one per route.
#include "app/run_driver.h"
#include "recordio/failure.h"

int main() {
  roadtrk::startRun();
  // Static storage: zero bytes at the start, and no allocation that could fail.
  static roadtrk::RunState run;
  roadtrk::runConversion(run, roadtrk::NamesFrom::console);
  roadtrk::endRun();
}
