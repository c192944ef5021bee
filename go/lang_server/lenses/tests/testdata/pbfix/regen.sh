#!/bin/sh
# Regenerates the Go code of the fixture `.proto` files with Debian's protoc, protoc-gen-go and
# protoc-gen-go-grpc (packages protobuf-compiler, protoc-gen-go, protoc-gen-go-grpc). The tests
# read the checked-in output; run this only to refresh it.
set -eu
cd "$(dirname "$0")"
protoc --proto_path=. \
  --go_out=. --go_opt=module=example.com/pbfix \
  --go-grpc_out=. --go-grpc_opt=module=example.com/pbfix \
  api/greeter.proto legacy/legacy.proto
protoc --proto_path=. \
  --go_out=. --go_opt=paths=source_relative --go_opt=Mnogo/nogo.proto=example.com/pbfix/nogo \
  nogo/nogo.proto
