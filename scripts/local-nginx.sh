# A local nginx on a free loopback port for the scripts, serving a folder. Source this file, then:
#
#   local_nginx_start WORK DOCROOT [LINES]
#                                     starts nginx with its files in WORK; sets LOCAL_NGINX_PORT
#                                     and LOCAL_NGINX_PID; returns once it answers (fails after
#                                     10 s, with its error log on standard error). LINES: more
#                                     directives for the server block (a location's rate limit)
#   local_nginx_stop                  stops it (safe to call when it is not running)
#
# nginx answers requests in proxy form ("GET http://any.host/path") from the same folder, so a
# program whose download host is a placeholder can be served through http_proxy.
local_nginx_start() {
  local work=$1 docroot=$2 lines=${3:-}
  mkdir -p "$work/temp"
  LOCAL_NGINX_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$LOCAL_NGINX_PORT;
    root $docroot;
    $lines
  }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" &
  LOCAL_NGINX_PID=$!
  for _ in $(seq 100); do
    if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$LOCAL_NGINX_PORT/"; then return 0; fi
    sleep 0.1
  done
  echo "local-nginx: nginx did not start:" >&2
  cat "$work/error.log" >&2 || true
  return 1
}

local_nginx_stop() {
  if [ -n "${LOCAL_NGINX_PID:-}" ]; then
    kill "$LOCAL_NGINX_PID" 2>/dev/null || true
    wait "$LOCAL_NGINX_PID" 2>/dev/null || true
    LOCAL_NGINX_PID=""
  fi
}
