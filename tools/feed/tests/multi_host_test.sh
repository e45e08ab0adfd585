#!/usr/bin/env bash
# Several machines, simulated: network namespaces made by this test on a bridge of their own, Redis
# on one host, the publisher on a second, subscribers on two more. On each subscriber host run a
# host over the Redis proxy that dumps what the proxy holds, and a front-end (nq_feed watch) that
# writes bars. While the publisher writes the second day, one subscriber host is cut off from Redis
# (nftables drops its packets both ways) and the partition heals; both hosts' proxies must end
# with what an in-process replay holds, both front-ends must write the bars, days and report that
# nq_replay writes, and the streams must hold every entry once.
#
# Usage: multi_host_test.sh NQ_FEED DUMP_REDIS DUMP_STANDIN NQ_REPLAY REDIS_PROXY_DIR
# Needs root, iproute2 and nftables; where it cannot make namespaces it says so and exits 77
# (CTest counts that as skipped). Everything it made is removed on every exit.
set -euo pipefail

feed=$1
dump_redis=$2
dump_standin=$3
replay=$4
proxy_dir=$5

skip() {
  echo "multi-host test skipped: $*"
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "it needs root to make network namespaces"
command -v ip >/dev/null || skip "ip (iproute2) is not installed"
command -v nft >/dev/null || skip "nft (nftables) is not installed"
command -v redis-server >/dev/null || skip "redis-server is not installed"
command -v redis-cli >/dev/null || skip "redis-cli is not installed"

tag="nqf$$"
net="$tag-net"
hosts=(redis pub sub1 sub2)
declare -A address=([redis]=10.213.7.1 [pub]=10.213.7.2 [sub1]=10.213.7.3 [sub2]=10.213.7.4)
work=$(mktemp -d "${TMPDIR:-/tmp}/nq-multi-host-XXXXXX")
pids=()

cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  # Whatever still runs in the test's namespaces was started by it.
  for h in "${hosts[@]}"; do
    for pid in $(ip netns pids "$tag-$h" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
  done
  wait 2>/dev/null
  for h in "${hosts[@]}"; do ip netns del "$tag-$h" 2>/dev/null; done
  ip netns del "$net" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if ! ip netns add "$net" 2>"$work/netns.err"; then
  skip "cannot make a network namespace here: $(cat "$work/netns.err")"
fi
ip -n "$net" link add br0 type bridge
ip -n "$net" link set br0 up
ip -n "$net" link set lo up
for h in "${hosts[@]}"; do
  ns="$tag-$h"
  ip netns add "$ns"
  ip -n "$net" link add "v-$h" type veth peer name eth0 netns "$ns"
  ip -n "$net" link set "v-$h" master br0 up
  ip -n "$ns" addr add "${address[$h]}/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
done
in_ns() { local h=$1; shift; ip netns exec "$tag-$h" "$@"; }

# Redis on its host.
ip netns exec "$tag-redis" redis-server --bind "${address[redis]}" --port 6379 --dir "$work" --save "" \
  --appendonly no --protected-mode no --daemonize no --logfile "$work/redis.log" &
pids+=($!)
url="redis://${address[redis]}:6379/0"
for _ in $(seq 100); do
  in_ns pub redis-cli -h "${address[redis]}" ping >/dev/null 2>&1 && break
  sleep 0.05
done
in_ns pub redis-cli -h "${address[redis]}" ping >/dev/null || { echo "redis did not start"; exit 1; }

# A subscriber host on each of the two hosts, driven through a pipe.
start_subscriber() {
  local h=$1
  mkfifo "$work/$h.in"
  NQ_FEED=$url ip netns exec "$tag-$h" "$dump_redis" <"$work/$h.in" >"$work/$h.out" \
    2>"$work/$h.err" &
  pids+=($!)
  eval "exec {fd_$h}>\"$work/$h.in\""
}
ask() {  # ask HOST COMMAND EXPECTED-PREFIX SECONDS
  local h=$1 command=$2 expect=$3 seconds=$4 fd before
  fd="fd_$h"
  before=$(wc -l <"$work/$h.out")
  echo "$command" >&"${!fd}"
  for _ in $(seq $((seconds * 20))); do
    if (($(wc -l <"$work/$h.out") > before)); then
      local answer
      answer=$(sed -n "$((before + 1))p" "$work/$h.out")
      if [[ $answer == "$expect"* ]]; then return 0; fi
      echo "$h: '$command' answered '$answer', not '$expect'"; cat "$work/$h.err"; exit 1
    fi
    sleep 0.05
  done
  echo "$h: no answer to '$command' in $seconds s"; cat "$work/$h.err"; exit 1
}

start_subscriber sub1
start_subscriber sub2
# A front-end on each subscriber host, there before anything is published.
for h in sub1 sub2; do
  LD_LIBRARY_PATH=$proxy_dir ip netns exec "$tag-$h" "$feed" watch "$url" -q --check \
    --out "$work/$h-watch" >"$work/$h-watch.out" 2>"$work/$h-watch.err" &
  pids+=($!)
  eval "watch_$h=\$!"
done
# The first day, then both subscribers read it.
in_ns pub "$feed" publish -q --url "$url" --last-day 20240603 --leave-open >"$work/pub1.out"
for h in sub1 sub2; do
  ask "$h" subscribe "subscribed 6" 15
  ask "$h" "idle 20000" "idle 1" 30
done

# The second day at a pace; meanwhile sub1 loses Redis for five seconds, longer than its readers
# wait for a reply before they count the connection as lost.
ip netns exec "$tag-pub" "$feed" publish -q --url "$url" --speed 10000 >"$work/pub2.out" \
  2>"$work/pub2.err" &
publisher=$!
pids+=($publisher)
sleep 0.5
in_ns sub1 nft -f - <<EOF
table inet nq_partition {
  chain out { type filter hook output priority 0; ip daddr ${address[redis]} drop; }
  chain in { type filter hook input priority 0; ip saddr ${address[redis]} drop; }
}
EOF
sleep 5
in_ns sub1 nft delete table inet nq_partition
wait "$publisher" || { echo "the publisher failed"; cat "$work/pub2.err"; exit 1; }

"$dump_standin" --out "$work/reference.dump"
for h in sub1 sub2; do
  ask "$h" "end 60000" "end 1" 70
  ask "$h" "dump $work/$h.dump" "dumped" 60
  ask "$h" status "status" 10
  if ! cmp -s "$work/$h.dump" "$work/reference.dump"; then
    echo "$h holds other records than the in-process replay:"
    diff "$work/$h.dump" "$work/reference.dump" | head -5
    exit 1
  fi
done
"$replay" -q --check --out "$work/reference-bars" >/dev/null
for h in sub1 sub2; do
  pid_var="watch_$h"
  status=0
  wait "${!pid_var}" || status=$?
  if ((status != 0)); then
    echo "$h: the watcher exited $status"; cat "$work/$h-watch.out" "$work/$h-watch.err"; exit 1
  fi
  if ! diff -rq "$work/reference-bars" "$work/$h-watch" >/dev/null; then
    echo "$h: the watcher wrote other files than the in-process replay:"
    diff -rq "$work/reference-bars" "$work/$h-watch" | head -5
    exit 1
  fi
done
grep -q "reconnects=[1-9]" <(tail -n 1 "$work/sub1.out") ||
  { echo "sub1 did not reconnect: $(tail -n 1 "$work/sub1.out")"; cat "$work/sub1.err"; exit 1; }
for code in 0050 2330 TSE01 TXF06 TXO17800F4 USDTWD; do
  n=$(in_ns pub redis-cli -h "${address[redis]}" xlen "nq:{$code}:trades")
  [[ $n == 502 ]] || { echo "nq:{$code}:trades holds $n entries, not 502"; exit 1; }
done
echo "multi-host: both subscriber hosts equal the in-process replay after sub1's partition healed"
