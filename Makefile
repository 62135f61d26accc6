.PHONY: setup build test quickstart bench clean

setup:
	scripts/setup

build: setup
	scripts/build

test:
	scripts/test

quickstart:
	scripts/quickstart

bench: build
	.venv/new/bin/python bench/run.py --size small all

clean:
	rm -rf build dist
