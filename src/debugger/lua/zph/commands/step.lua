-- step / s: one instruction while the machine is paused.
return {
  name = 'step', abbr = 's',
  usage = '', summary = 'runs one instruction while paused',
  doCmd = function() return 4 end,
}
