#!/usr/bin/env perl
# Every CTest test of the build has a timeout and runs with QTEST_DISABLE_STACK_DUMP=1, so a test process
# that crashes fails at once instead of hanging in its crash handler until CTest's default of 25 minutes.
#
#   check_test_settings.pl <ctest>   (run in the build folder)
use strict;
use warnings;
use JSON::PP;

my ($ctest) = @ARGV;
die "usage: check_test_settings.pl <ctest>\n" unless $ctest;
my $json = `"$ctest" --show-only=json-v1`;
die "check_test_settings: $ctest --show-only failed\n" if $? != 0;
my $tests = decode_json($json)->{tests} // [];
die "check_test_settings: no tests listed\n" unless @$tests;

my $bad = 0;
for my $test (@$tests) {
    my %properties = map { $_->{name} => $_->{value} } @{ $test->{properties} // [] };
    my @environment = @{ $properties{ENVIRONMENT} // [] };
    my @missing;
    push @missing, 'a TIMEOUT' unless $properties{TIMEOUT};
    push @missing, 'QTEST_DISABLE_STACK_DUMP=1 in its ENVIRONMENT'
        unless grep { $_ eq 'QTEST_DISABLE_STACK_DUMP=1' } @environment;
    next unless @missing;
    print "$test->{name}: has no ", join(' and no ', @missing), "\n";
    ++$bad;
}
printf "%d tests, %d without their timeout or crash-handler switch\n", scalar @$tests, $bad;
exit($bad ? 1 : 0);
