-- Sends every request in absolute form, as clients talk to a forward proxy:
--   wrk -s absolute.lua http://PROXY_OR_ORIGIN -- http://127.0.0.1:ORIGIN/small
function init(args)
  wrk.path = args[1]
end
