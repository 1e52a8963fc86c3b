-- memoryMap / mm: which bank each 16 KB block shows.
return {
  name = 'memoryMap', abbr = 'mm',
  usage = '', summary = 'the bank in each 16 KB block',
  doCmd = function(self, cs)
    machine.mem:memoryMap(cs)
    return 0
  end,
}
