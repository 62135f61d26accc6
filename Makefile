.PHONY: setup build test sanitize fuzz quickstart bench clean

setup:
	scripts/setup

build: setup
	scripts/build

test:
	scripts/test

sanitize: setup
	scripts/sanitize

fuzz: setup
	scripts/fuzz

quickstart:
	scripts/quickstart

bench: build
	.venv/new/bin/python bench/run.py --size small all

clean:
	rm -rf build dist
