-- step / s: one instruction while the machine is paused.
return {
  name = 'step', abbr = 's',
  doCmd = function() return 4 end,
}
